set(SERVER ${PROJECT_SOURCE_DIR}/server)
tw_fuzzer(serverrequests serverrequests.cpp ${SERVER}/api/Requests.cpp ${SERVER}/api/Tokens.cpp
  ${SERVER}/storage/Storage.cpp)
target_include_directories(fuzz_serverrequests PRIVATE ${PROJECT_SOURCE_DIR})
