# One line per decoder of outside bytes; the sources are fuzz/<name>.cpp.
dv_fuzz_target(zlib_uncompress LIBS foundation)
dv_fuzz_target(byte_reader LIBS foundation)
dv_fuzz_target(code_page LIBS foundation)
dv_fuzz_target(cf_file_parser LIBS foundation)
dv_fuzz_target(user_config LIBS foundation)
dv_fuzz_target(file_hierarchy LIBS foundation)
dv_fuzz_target(unzip LIBS foundation PkgConfig::MINIZIP ZLIB::ZLIB)
