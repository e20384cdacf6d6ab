# One line per decoder of outside bytes; the sources are fuzz/<name>.cpp.
dv_fuzz_target(zlib_uncompress LIBS foundation)
