# The database store: names kept in a table of any ODBC data source,
# reached through odbc32.dll. Its readers of outside input (the connection
# string, the driver's SQLSTATEs) are pure files the host builds too.
add_library(dbnstore_odbc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/odbc_conn_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/odbc_states.cpp
  ${CMAKE_CURRENT_LIST_DIR}/odbc_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/odbc_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/odbc_facts.cpp)
target_include_directories(dbnstore_odbc PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  PRIVATE ${PROJECT_SOURCE_DIR}/components/common ${PROJECT_SOURCE_DIR}/components/sample)
target_compile_definitions(dbnstore_odbc PRIVATE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN)
target_link_libraries(dbnstore_odbc PRIVATE qarnith_options PUBLIC odbc32)
