# One line per decoder of outside bytes; the sources are fuzz/<name>.cpp.
dv_fuzz_target(zlib_uncompress LIBS foundation)
dv_fuzz_target(stock_replies LIBS quotes_stock)
dv_fuzz_target(f10_item LIBS quotes_stock)
dv_fuzz_target(stock_reply_framing LIBS quotes_stock)
dv_fuzz_target(download_replies LIBS quotes_stock)
dv_fuzz_target(code_list_replies LIBS quotes_stock)
dv_fuzz_target(startup_replies LIBS quotes_stock)
dv_fuzz_target(packed_number LIBS quotes_stock)
dv_fuzz_target(vs_translator LIBS simulator dv_quotetestsupport)
dv_fuzz_target(repository_files LIBS quotes_stock dv_quotetestsupport)
dv_fuzz_target(code_lists LIBS securities)
dv_fuzz_target(gbbq LIBS securities)
dv_fuzz_target(base_fina LIBS securities)
dv_fuzz_target(relation LIBS securities)
dv_fuzz_target(block_xml LIBS securities)
dv_fuzz_target(bond_xml LIBS securities)
dv_fuzz_target(bond_extractor LIBS securities)
dv_fuzz_target(http_header LIBS foundation)
dv_fuzz_target(ntp_reply LIBS maintenance)
# The crash report's check of the dump it mails.
dv_fuzz_target(crash_dump LIBS maintenance)
# The mail client's server replies and MX replies.
dv_fuzz_target(smtp_reply LIBS maintenance)
dv_fuzz_target(mx_reply LIBS maintenance)
# The announced address of a new updater.
dv_fuzz_target(update_address LIBS maintenance)
# The version file beside the updater.
dv_fuzz_target(updater_version_file LIBS maintenance)
dv_fuzz_target(byte_reader LIBS foundation)
dv_fuzz_target(code_page LIBS foundation)
dv_fuzz_target(cf_file_parser LIBS foundation)
dv_fuzz_target(user_config LIBS foundation)
dv_fuzz_target(file_hierarchy LIBS foundation)
dv_fuzz_target(unzip LIBS foundation PkgConfig::MINIZIP ZLIB::ZLIB)
dv_fuzz_target(protected_values LIBS platform_protect)
dv_fuzz_target(sheet_workbook LIBS platform_sheetapp)
dv_fuzz_target(futures_block LIBS quotes_futures)
dv_fuzz_target(futures_replies LIBS quotes_futures)
dv_fuzz_target(futures_rt_chunk LIBS quotes_futures)
dv_fuzz_target(futures_server_requests LIBS futures_server quotes_futures)
dv_fuzz_target(drawer_config LIBS charts_settings)
dv_fuzz_target(browser_states LIBS browser_state)
dv_fuzz_target(browser_session LIBS browser_state)
dv_fuzz_target(instance_messages LIBS browser_state)
# What a drop on the tab bar or a paste of the selection may open.
dv_fuzz_target(browser_dropped_addresses LIBS browser_state)
# The page-source colouring's line scanner.
dv_fuzz_target(browser_source_highlighter LIBS browser_state)
# Search engine descriptions and suggestion replies.
dv_fuzz_target(browser_search_formats LIBS browser_opensearch)
dv_fuzz_target(browser_xbel LIBS browser_bookmarks_xbel)
dv_fuzz_target(browser_html_bookmarks LIBS browser_bookmarks_html)
dv_fuzz_target(browser_download_names LIBS browser_state)
dv_fuzz_target(browser_download_list LIBS browser_state)
# The settings file mended before Qt reads it (stored values, escapes).
dv_fuzz_target(browser_settings_repair LIBS browser_state)
# The history file's records.
dv_fuzz_target(browser_history_file LIBS browser_history_file)
# The cookie list of the cookie jar's file.
dv_fuzz_target(browser_cookie_list LIBS browser_cookies)
# The cookie store's domain rules over the Public Suffix List.
dv_fuzz_target(browser_cookie_store LIBS browser_cookies)
# The cookie store's snapshot.
dv_fuzz_target(browser_cookie_snapshot LIBS browser_cookies)
# The saved logins' file, plain and protected, and sent form bodies.
dv_fuzz_target(browser_autofill_file LIBS browser_autofill_file platform_protect)
dv_fuzz_target(ma_settings LIBS ma_settings)
dv_fuzz_target(sealkit_text LIBS cryptolib)
dv_fuzz_target(sealkit_pack LIBS cryptolib)
dv_fuzz_target(sealkit_der LIBS cryptolib)
dv_fuzz_target(sealkit_forms LIBS cryptolib_internal)
dv_fuzz_target(clientdb_replies LIBS clientdb)
dv_fuzz_target(form_requests LIBS clientdb)
dv_fuzz_target(epif_archive LIBS exportif)
dv_fuzz_target(epif_requests LIBS interface)
dv_fuzz_target(dvlink_replies LIBS link dv_testsupport)
dv_fuzz_target(epif_reply_text LIBS dv_epifprobe)
dv_fuzz_target(http_proxy_reply LIBS chat_xmpp)
dv_fuzz_target(socks5_replies LIBS chat_xmpp)
dv_fuzz_target(srv_answer LIBS chat_xmpp)
dv_fuzz_target(jid LIBS chat_xmpp)
dv_fuzz_target(stream_parser LIBS chat_xmpp)
dv_fuzz_target(xmpp_stream LIBS chat_xmpp dv_scriptedtransport)
dv_fuzz_target(sasl_challenge LIBS chat_xmpp)
# The chat library is a GUI build's: a fuzz-only build has no accounts
# reader, settings reader or URI parser.
if(TARGET chat)
  dv_fuzz_target(accounts_file LIBS chat platform_protect)
  dv_fuzz_target(chat_account LIBS chat platform_protect)
  dv_fuzz_target(chat_config LIBS chat)
  dv_fuzz_target(xmpp_uri LIBS chat)
  dv_fuzz_target(service_replies LIBS chat dv_recordingloop)
  if(TARGET dv_recordingchatuser)
    dv_fuzz_target(roster_stanzas LIBS chat dv_recordingchatuser)
    dv_fuzz_target(roster_windows LIBS chat dv_recordingchatuser)
  endif()
endif()
dv_fuzz_target(broker_requests LIBS broker_server foundation)
# The stock trading client's frame reception, reply readers (login replies
# included) and its "/trading.cf" reader.
dv_fuzz_target(ths_frames LIBS trading)
dv_fuzz_target(ths_replies LIBS trading)
dv_fuzz_target(trading_cf LIBS trading)
# The simulated futures front's "/futures_front.cf".
dv_fuzz_target(futures_front_file LIBS futuresapi)
# The futures session's callbacks on the records a trader API delivers.
dv_fuzz_target(futures_callbacks LIBS trading)
# The relay channel's cell table readers and the add-in's decoder of relay messages.
dv_fuzz_target(cell_table LIBS exportif)
dv_fuzz_target(relay_ai_messages LIBS relay)
dv_fuzz_target(sheet_decoder LIBS sheet)
# The Accept-Language value of a stored language list.
dv_fuzz_target(browser_accept_language LIBS browser_state)
# The ad-block subscription URL (issue 74, subscriptions).
dv_fuzz_target(browser_adblock_subscribe LIBS browser_adblock_core)
# Ad-block rule lines and URLs: the rule index against the walk of the lines;
# and rules files (odd first byte) through their reader.
dv_fuzz_target(browser_adblock_rules LIBS browser_adblock_core)
