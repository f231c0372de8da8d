# Peer of `qvx set FILE --all PIPS` in a few lines of Python: maps the file,
# writes ask = bid + pips / 10000 at record offsets 120 and 72, msyncs, fsyncs.
import mmap, os, struct, sys

path, pips = sys.argv[1], float(sys.argv[2])
with open(path, "r+b") as f:
    m = mmap.mmap(f.fileno(), 0)
    for at in range(4, len(m) - 127, 128):
        (bid,) = struct.unpack_from("<d", m, at + 112)
        ask = struct.pack("<d", bid + pips / 10000)
        m[at + 120:at + 128] = ask
        m[at + 72:at + 80] = ask
    m.flush()
    os.fsync(f.fileno())
    m.close()
