// A test of the file layer on real files: a fresh scratch directory that is
// the working directory, with the file driver installed; everything is put
// back afterwards.
#pragma once

#include "support/host/host.h"
#include "support/sk/sk.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <unistd.h>

class FILE_LAYER_TEST : public ::testing::Test {
  protected:
    SCRATCH S;
    std::filesystem::path HOME;

    void SetUp() override {
        HOME = std::filesystem::current_path();
        ASSERT_EQ(::chdir(S.DIR.c_str()), 0);
        SK_INST({&SK_FILE});
        HOST_CALL_COUNT = {};
    }
    void TearDown() override {
        SK_FILE_RESET();
        HOST_FILES_RESET();
        SK_EXIT_RESET();
        HOST_SET_TEST_CWD(nullptr);
        HOST_SET_TEST_COARSE_STAMPS(false);
        SK_HEAP_LIMIT(SIZE_MAX);
        ASSERT_EQ(::chdir(HOME.c_str()), 0);
    }

    // NAME opened with MODE; the open must succeed.
    HANDLE OPEN(const char* name, uint16_t mode) {
        SK_SPEC spec;
        std::strcpy(spec, name);
        HANDLE h = 0;
        EXPECT_EQ(SK_OPEN(&h, spec, mode), 0) << name;
        return h;
    }
};
