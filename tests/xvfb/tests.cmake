# The program end to end under a virtual X server (label xvfb).
add_test(NAME e2e.program
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> $<TARGET_FILE:zr5-hid-sim> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
set_tests_properties(e2e.program PROPERTIES LABELS xvfb TIMEOUT 180)

# A failing play without a window manager: one attempt, one prompt.
add_test(NAME e2e.failed_play
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-failed-play.sh
          $<TARGET_FILE:kelvaro-zr5> ${PROJECT_BINARY_DIR})
set_tests_properties(e2e.failed_play PROPERTIES LABELS xvfb TIMEOUT 120)

# Menus, dialogs and custom effects in the real program.
add_test(NAME e2e.menus
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-menus-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
set_tests_properties(e2e.menus PROPERTIES LABELS xvfb TIMEOUT 180)

# A custom effect loaded into key B through the real program and its menus.
# The card simulator must answer each frame within the program's 100 ms
# attempts: the test runs alone (RUN_SERIAL), so that tests beside it cannot
# starve the simulator or the program's receiving thread.
add_test(NAME e2e.send
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-send-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> $<TARGET_FILE:zr5-hid-sim> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
set_tests_properties(e2e.send PROPERTIES LABELS xvfb TIMEOUT 180 RUN_SERIAL TRUE)

# The card simulator started before the program, as the README shows.
add_test(NAME e2e.card_first
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-card-first-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> $<TARGET_FILE:zr5-hid-sim> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
set_tests_properties(e2e.card_first PROPERTIES LABELS xvfb TIMEOUT 120)

# The tray icon's menu with a real tray host, without and with a window
# manager.
add_test(NAME e2e.tray
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-tray-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
add_test(NAME e2e.tray_wm
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-tray-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} wm)
set_tests_properties(e2e.tray e2e.tray_wm PROPERTIES LABELS xvfb TIMEOUT 120)

# Skinned windows cut to their skin on a screen without a compositor,
# without and with a window manager.
add_test(NAME e2e.skin_outline
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-skin-outline-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
add_test(NAME e2e.skin_outline_wm
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-skin-outline-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} wm)
set_tests_properties(e2e.skin_outline e2e.skin_outline_wm PROPERTIES LABELS xvfb TIMEOUT 120)

# The pad started with the simulated card plugged in, as the README shows.
# It sends an effect to the card: alone, as e2e.send.
add_test(NAME e2e.simulated_card
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-simulated-card-e2e.sh
          ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
set_tests_properties(e2e.simulated_card PROPERTIES LABELS xvfb TIMEOUT 180 RUN_SERIAL TRUE)

# Dialogs hold the pad (no menu, click or hotkey behind them) and each
# answers one Return, without and with a window manager.
add_test(NAME e2e.dialogs
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-dialogs-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
add_test(NAME e2e.dialogs_wm
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-dialogs-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} wm)
set_tests_properties(e2e.dialogs e2e.dialogs_wm PROPERTIES LABELS xvfb TIMEOUT 180)

# Termination signals while a start-up notice waits for the user.
add_test(NAME e2e.signals
  COMMAND ${ZR5_XVFB} bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-signals-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR})
set_tests_properties(e2e.signals PROPERTIES LABELS xvfb TIMEOUT 120)

# The display lost while a setting's write waits.
add_test(NAME e2e.display_loss
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-display-loss-e2e.sh
          $<TARGET_FILE:kelvaro-zr5> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
set_tests_properties(e2e.display_loss PROPERTIES LABELS xvfb TIMEOUT 120)

# The scripts' wait for rest against stand-ins: a hotkey thread that holds a
# key, or a program that never rests, fails the wait and the test.
add_test(NAME e2e.waits
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/run-waits-e2e.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
set_tests_properties(e2e.waits PROPERTIES LABELS xvfb TIMEOUT 120)
