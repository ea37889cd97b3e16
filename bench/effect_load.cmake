# Loading an effect into the card: the application's decoder, conversion and
# transfer, so this benchmark links the application library; libsox (the sox
# command's library) and libmpg123 are its in-process peers.
pkg_check_modules(SOX REQUIRED IMPORTED_TARGET sox)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
target_link_libraries(bench_effect_load PRIVATE zr5_app PkgConfig::SOX PkgConfig::MPG123)
