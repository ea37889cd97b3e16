# The logo as the desktop's application icon "kelvaro-zr5" (the name the
# desktop entry gives), at the three sizes drawn by tools/make-skin.
foreach(size 16 32 64)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/kelvaro-zr5-${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps
    RENAME kelvaro-zr5.png)
endforeach()
