# Each generator of tools/ reproduces, byte for byte, the resources it wrote.
foreach(generator make-translators make-skin make-sounds)
  add_test(NAME tools.${generator}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-generator.sh ${PROJECT_SOURCE_DIR} ${generator})
  set_tests_properties(tools.${generator} PROPERTIES LABELS unit)
endforeach()
