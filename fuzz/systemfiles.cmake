tw_fuzzer(systemfiles systemfiles.cpp ${SRC}/platform/linux/LinuxSystemDescriber.cpp
  ${SRC}/platform/linux/AutostartLoginItem.cpp ${SRC}/platform/linux/DesktopEntry.cpp
  ${TW_FUZZ_SUPPORT} ${SRC}/support/Paths.cpp)
