# Picture files for the benchmark's inputs, made by the format's rules here
# rather than by the program under test.

def crc16(data):
    """The checksum of the stored data: CRC-16, polynomial 0x1021, initial 0."""
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def picture(w, h, data):
    """A single-bitmap picture file of W x H holding DATA in plain storage."""
    return b'PIC\xdc00' + (1).to_bytes(2, 'little') + crc16(data).to_bytes(2, 'little') \
        + w.to_bytes(2, 'little') + h.to_bytes(2, 'little') + len(data).to_bytes(2, 'little') \
        + bytes(4) + data
