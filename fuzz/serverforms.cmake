set(SERVER ${PROJECT_SOURCE_DIR}/server)
tw_fuzzer(serverforms serverforms.cpp ${SERVER}/web/WebForms.cpp)
target_include_directories(fuzz_serverforms PRIVATE ${PROJECT_SOURCE_DIR})
