#pragma once
// The nursery's textures: its walls, ceiling, floor and window, the cot, the furniture and the
// toys. Light from the lamp and the window is painted into them.

#include "pictures/PictureCanvas.h"

pictures::PictureCanvas
NurseryWall();  // t_nursery.jpg: wallpaper over a dado, panelling, skirting; v from ceiling to floor
pictures::PictureCanvas NurseryCeiling();  // t_nightsky.jpg: a night sky painted on the ceiling, mapped once over it
pictures::PictureCanvas FloorBoards();     // t_boards.jpg
pictures::PictureCanvas WindowView();      // t_window.jpg: the night outside, mapped once over the panes
pictures::PictureCanvas Curtain();         // t_curtain.jpg: fabric with its print, u across the folds
pictures::PictureCanvas Rug();             // t_rug.jpg: a round rug, mapped once over its disc
pictures::PictureCanvas Drawers();         // t_drawers.jpg: the chest's front: three drawers
pictures::PictureCanvas Sheet();           // t_sheet.jpg: the mattress's fitted sheet
pictures::PictureCanvas Quilt();           // t_quilt.jpg: a patchwork blanket
pictures::PictureCanvas Blocks();          // t_blocks.jpg: four faces of letter blocks, 2 x 2
pictures::PictureCanvas Lace();            // t_lace.gif: a net curtain (keyed), its threads drawn half through
