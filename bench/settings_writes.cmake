# The settings writes of a volume drag need the application object.
target_link_libraries(bench_settings_writes PRIVATE zr5_app)
