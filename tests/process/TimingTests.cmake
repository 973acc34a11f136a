# The test that checks a windowed run's sync spacing against the wall clock is labelled timing:
# under an emulator it would time the emulator.
set_tests_properties(Process.SpacePausesPictureAndMusicTogetherAndTheyGoOnInStep PROPERTIES LABELS "process;timing")
