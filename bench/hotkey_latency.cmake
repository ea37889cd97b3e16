# From a hotkey to the first sample written to ALSA: the pad's road, so this
# benchmark links the application library (and dl for its write wrapper).
target_link_libraries(bench_hotkey_latency PRIVATE zr5_app asound ${CMAKE_DL_LIBS})
