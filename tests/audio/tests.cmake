# The engine and the device link are usable without a desktop: their test
# programs, which link nothing else of ours, must not pull in a window-system
# library (GTK, GDK, cairo, pango, X11).
foreach(suite zr5_audio_tests zr5_hid_tests)
  if(TARGET ${suite})
    add_test(NAME links.${suite}.no_window_system
      COMMAND sh -c "! ldd \"$1\" | grep -E 'lib(gtk|gdk|cairo|pango|X11)'" sh $<TARGET_FILE:${suite}>)
    set_tests_properties(links.${suite}.no_window_system PROPERTIES LABELS unit)
  endif()
endforeach()
