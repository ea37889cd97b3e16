# The MP3 benchmark compares our decoder with libmpg123 (the mpg123
# command's library) in the same process.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
target_link_libraries(bench_mp3_decode PRIVATE PkgConfig::MPG123)
