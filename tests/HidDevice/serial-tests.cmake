# Read by CTest after the discovered tests (see tests.cmake).
set_tests_properties(SocketNode.TheSimulatorToolServesAndRecords PROPERTIES RUN_SERIAL TRUE)
