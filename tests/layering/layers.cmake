# The layers of the small tree beside this file, for the test of
# check_layers.cmake itself: engine sees support, and neither sees objects.
set(JVS_LAYERS support engine)
set(JVS_FILES_support support/text.h)
set(JVS_SEES_support support)
set(JVS_FILES_engine engine/crossing.cpp engine/fine.cpp)
set(JVS_SEES_engine engine support)
