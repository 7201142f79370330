# The reproducers of the faults listed in known_faults.hpp: a test for each
# file known_faults/NAME/FAULT, replaying it through replay_NAME with every
# rule checked as it should be (NILFILE_FUZZ_STRICT=1). They fail while their
# fault is there, so they are kept disabled; `tools/fuzz --known-faults`
# replays them all, or run one by hand with
#   NILFILE_FUZZ_STRICT=1 BUILD/tests/fuzz/replay_NAME tests/fuzz/known_faults/NAME/FAULT
# Once the fault is fixed, its reproducer moves into corpus/NAME/. (With
# NILFILE_FUZZ there are no replay programs, and so no such tests.)
file(GLOB reproducers LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/known_faults/*/*)
foreach(reproducer ${reproducers})
  get_filename_component(fault ${reproducer} NAME)
  get_filename_component(target_directory ${reproducer} DIRECTORY)
  get_filename_component(target ${target_directory} NAME)
  if(TARGET replay_${target})
    add_test(NAME fuzz_known_fault.${target}.${fault} COMMAND replay_${target} ${reproducer})
    set_tests_properties(fuzz_known_fault.${target}.${fault} PROPERTIES
                         ENVIRONMENT "NILFILE_FUZZ_STRICT=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
                         DISABLED TRUE)
  endif()
endforeach()
