# One line per decoder of outside bytes; the sources are fuzz/<name>.cpp.
dv_fuzz_target(zlib_uncompress LIBS foundation)
dv_fuzz_target(stock_replies LIBS quotes_stock)
dv_fuzz_target(stock_reply_framing LIBS quotes_stock)
dv_fuzz_target(packed_number LIBS quotes_stock)
dv_fuzz_target(vs_translator LIBS simulator dv_quotetestsupport)
dv_fuzz_target(repository_files LIBS quotes_stock dv_quotetestsupport)
