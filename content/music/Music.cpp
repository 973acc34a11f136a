/*
 * Registers two XM files, each with a callback that composes its bytes.
 */
#include "ContentKit.h"
#include "music/Songs.h"

void AddMusic(ContentKit& kit)
{
    kit.Add({"f_brixo2.xm", ContentPlace::File, [] { return WriteXm(ComposeMainSong()); }});
    kit.Add({"drums.xm", ContentPlace::File, [] { return WriteXm(ComposeDrumSong()); }});
}
