# The decoder's tag listing under a time limit that only a listing linear in
# the items meets (the discovered copy of the test runs with the suite's
# generous limit). Included by tests/CMakeLists.txt.
add_test(NAME TagListingTest.LinearInTheItems
         COMMAND ruvo_tests --gtest_filter=TagListingTest.*)
set_tests_properties(TagListingTest.LinearInTheItems PROPERTIES TIMEOUT 60)
