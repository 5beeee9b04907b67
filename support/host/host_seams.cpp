// The host layer's test seams: the counts of system calls, the fault plan
// that fails one chosen call, raises a signal in its place or runs a test's
// hook before it, the working directory a test pretends, the stamps it takes
// to be coarse, and the mapping of a name asked for on its own.  Compiled
// into every build; nothing is failed or pretended unless a test says so.
#include "host_internal.h"

#include <cerrno>

HOST_CALLS HOST_CALL_COUNT = {};

namespace {

struct FAULT_PLAN {
    bool ARMED;
    bool FIRED;
    HOST_FAULT_KIND KIND;
    uint32_t CALL;
    int ERROR;
    int SIGNAL;  // raised in place of the call, when not 0
    uint32_t CALLS[HOST_FAULT_KINDS];
    std::string PATH;  // of the call that failed
};

FAULT_PLAN FAULT = {};

struct fault_hook {
    HOST_FAULT_KIND KIND;
    uint32_t AT;  // the count of KIND that runs it
    std::function<void()> RUN;
};
fault_hook HOOK = {};
uint32_t HOOK_COUNTS[HOST_FAULT_KINDS] = {};

bool TEST_CWD_SET = false;
std::string TEST_CWD_DOS;
bool COARSE_STAMPS = false;

}  // namespace

namespace HOST_LAYER {

int FAULT_HERE(HOST_FAULT_KIND kind, const std::string& path) {
    uint32_t hooked_of_kind = ++HOOK_COUNTS[kind];
    uint32_t hooked_of_all = ++HOOK_COUNTS[HOST_FAULT_ANY];
    uint32_t at = HOOK.KIND == HOST_FAULT_ANY ? hooked_of_all : HOOK.KIND == kind ? hooked_of_kind : 0;
    if (HOOK.RUN && at == HOOK.AT) {
        // Once: the hook may itself make calls of its kind.
        std::function<void()> run = std::move(HOOK.RUN);
        HOOK = {};
        run();
    }
    uint32_t of_kind = ++FAULT.CALLS[kind];
    uint32_t of_all = ++FAULT.CALLS[HOST_FAULT_ANY];
    if (!FAULT.ARMED || FAULT.FIRED) return 0;
    uint32_t n = FAULT.KIND == HOST_FAULT_ANY ? of_all : FAULT.KIND == kind ? of_kind : 0;
    if (n != FAULT.CALL) return 0;
    FAULT.FIRED = true;
    FAULT.PATH = path;
    if (FAULT.SIGNAL != 0) {
        raise_signal(FAULT.SIGNAL);
        return 0;
    }
    return FAULT.ERROR;
}

int FAULTED(int code) {
    errno = code == HOST_FAULT_SHORT ? EIO : code;
    return -1;
}

const std::string* TEST_CWD() { return TEST_CWD_SET ? &TEST_CWD_DOS : nullptr; }

bool TEST_COARSE_STAMPS() { return COARSE_STAMPS; }

}  // namespace HOST_LAYER

void HOST_FAULT_ARM(HOST_FAULT_KIND kind, uint32_t call, int error) {
    FAULT = FAULT_PLAN{true, false, kind, call, error, 0, {}, {}};
}

void HOST_FAULT_ARM_SIGNAL(HOST_FAULT_KIND kind, uint32_t call, int signal) {
    FAULT = FAULT_PLAN{true, false, kind, call, 0, signal, {}, {}};
}

void HOST_FAULT_DISARM() { FAULT = FAULT_PLAN{}; }

uint32_t HOST_FAULT_CALLS(HOST_FAULT_KIND kind) { return kind < HOST_FAULT_KINDS ? FAULT.CALLS[kind] : 0; }

bool HOST_FAULT_FIRED() { return FAULT.FIRED; }

std::string HOST_FAULT_PATH() { return FAULT.PATH; }

void HOST_FAULT_HOOK(HOST_FAULT_KIND kind, uint32_t call, std::function<void()> hook) {
    HOOK = fault_hook{kind, HOOK_COUNTS[kind] + call, std::move(hook)};
}

void HOST_SET_TEST_COARSE_STAMPS(bool on) { COARSE_STAMPS = on; }

bool HOST_FINE_STAMPS(const char* dir) { return !COARSE_STAMPS && HOST_LAYER::COUNTED_FINE_STAMPS(dir); }

void HOST_SET_TEST_CWD(const char* dos_dir) {
    TEST_CWD_SET = dos_dir != nullptr;
    TEST_CWD_DOS = dos_dir ? dos_dir : "";
}

int16_t HOST_MAP(const char* name, std::string& host_path) {
    HOST_LAYER::MAPPED m;
    if (int16_t r = HOST_LAYER::START_CALL(name, m); r < 0) return r;
    host_path = m.PATH;
    return 0;
}
