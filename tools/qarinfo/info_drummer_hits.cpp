// qarinfo module FILE.xm --hits: the drummer part's reading of its drum module: the four hit
// lists, every position key the stick notes write (time, pose, stroke, side), the scene time of
// each sync command and the part's end time, all in scene frames.
#include "core/qarException.h"
#include "parts/DrummerScore.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

int PrintDrummerHits(const std::string& file, float frameRate)
{
    try {
        auto score = std::make_unique<DrummerScore>();
        DrummerHits hits(frameRate);
        std::vector<DrummerKey> keys;
        hits.SetLog(&keys);
        DrummerReadPatternFile(file.c_str(), frameRate, *score, hits);

        static const char* const listWhat[DrummerListCount] = {
            "instrument 7, odd channels (\"Cone04\")", "instrument 7, even channels (\"Cone03\")",
            "instruments 12 and 14 (\"Cone02\", \"Cone01\")", "instrument 1 (beater, head)"};
        std::printf("frame rate  %.3g frames a second\n", frameRate);
        for (int l = 0; l < DrummerListCount; ++l) {
            const DrummerHitList& list = score->lists[l];
            std::printf("list %c      %d hits, %s:", 'A' + l, list.count, listWhat[l]);
            for (int i = 0; i < list.count; ++i)
                std::printf(" %d", list.times[i]);
            std::printf("\n");
        }
        static const char* const kindName[] = {"rest", "wind-up", "contact"};
        std::printf("keys        %zu (time, pose, stroke, side)\n", keys.size());
        for (const DrummerKey& k : keys)
            std::printf("  %7d  pose %2d  stroke %d  %-5s  %s\n", k.time, k.pose, k.stroke, k.side ? "right" : "left",
                        kindName[k.kind]);
        std::printf("syncs       %d\n", score->syncCount);
        for (int i = 0; i < score->syncCount; ++i)
            std::printf("  %3d  %10.3f\n", i, score->syncTimes[i]);
        std::printf("end time    %d frames\n", score->endTime);
        return 0;
    } catch (const qarException& e) {
        std::cerr << e.message.GetText() << "\n";
        return 1;
    }
}
