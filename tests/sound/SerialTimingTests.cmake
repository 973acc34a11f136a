# The tests that measure sync timing against the wall clock run alone, so that the other tests'
# load does not decide whether a thread wakes in time; label timing, since under an emulator they
# would time the emulator.
set_tests_properties(
  SoundLibrary.NoSoundModeDeliversEverySyncWithin20msOfItsRow
  SoundLibrary.AnAudioDeviceDeliversTheSyncsAtTheirRowsSpacing
  SoundLibrary.AnAdvancedPausedOutputPlaysOnFromWhereItWasAdvancedTo
  PROPERTIES RUN_SERIAL TRUE LABELS "sound;timing")
