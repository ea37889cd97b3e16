# A repaint of the pad's main window on a real X display (xvfb-run): it
# needs the application's controls and resources and the kit's GTK backend.
target_link_libraries(bench_window_expose PRIVATE zr5_app)
