# Loading an effect into the card: the application's decoder, conversion and
# transfer, so this benchmark links the application library.
target_link_libraries(bench_effect_load PRIVATE zr5_app)
