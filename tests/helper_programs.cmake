# Programs the tef tests run in processes of their own: a TEF manager that talks through files,
# and payments that die at a point of their flow (the backup files' crash tests). Included by the
# Linux and the Windows test folders, with `tests_dir` set.
add_executable(tef_manager_sim ${tests_dir}/support/tef_manager_sim/tef_manager_sim.cpp)
add_executable(tef_payment_process
               ${tests_dir}/support/tef_payment_process/tef_payment_process.cpp)
target_link_libraries(tef_payment_process PRIVATE corvane_tef corvane_test_support)
target_compile_definitions(tef_payment_process PRIVATE
                           CLISITEF_DLL_FOLDER="${CMAKE_BINARY_DIR}/dll")
if(TARGET clisitef_sim)
  add_dependencies(tef_payment_process clisitef_sim)
endif()
if(TARGET tef_tests)
  add_dependencies(tef_tests tef_manager_sim tef_payment_process)
  target_compile_definitions(tef_tests PRIVATE
    TEF_MANAGER_SIM_EXE="$<TARGET_FILE:tef_manager_sim>"
    TEF_PAYMENT_PROCESS_EXE="$<TARGET_FILE:tef_payment_process>")
endif()
