# The push-target rules judge addresses with QHostAddress (Qt Network).
find_package(Qt6 6.4 REQUIRED COMPONENTS Network)
set(SERVER ${PROJECT_SOURCE_DIR}/server)
tw_fuzzer(serverrequests serverrequests.cpp ${SERVER}/api/Requests.cpp ${SERVER}/api/Tokens.cpp
  ${SERVER}/api/PushTargets.cpp ${SERVER}/api/StreamCursor.cpp
  ${SERVER}/storage/Storage.cpp)
target_include_directories(fuzz_serverrequests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fuzz_serverrequests PRIVATE Qt6::Network)
