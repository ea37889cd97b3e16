/*
 * Maps a type number to one of three detectors, with every unrecognised type falling to
 * WBPMDetect3. VoteBpm merges the per-sub-band tempi into one answer.
 */
#include "audio/analysis/WBPMDetect.h"

#include "audio/analysis/WBPMDetect1.h"
#include "audio/analysis/WBPMDetect2.h"
#include "audio/analysis/WBPMDetect3.h"

#include <algorithm>
#include <vector>

WBPMDetect* CreateBPMDetect(int type)
{
    switch (type) {
    case 1:
        return new WBPMDetect1();
    case 2:
        return new WBPMDetect2();
    default:
        return new WBPMDetect3();
    }
}

std::uint32_t VoteBpm(const std::uint32_t* results, int count)
{
    std::vector<std::uint32_t> distinct;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t r = results[i];
        // Zero results (unsettled bands) are ignored, and duplicates collapse so each candidate is
        // examined once.
        if (r != 0 && std::find(distinct.begin(), distinct.end(), r) == distinct.end())
            distinct.push_back(r);
    }
    std::uint32_t answer = 0;
    int bestCount = 0;
    for (std::uint32_t f : distinct) {
        double sum = 0;
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t r = results[i];
            // Strict '>' lets an earlier candidate keep ties. {100, 101, 101, 120} gives 3 for 100
            // with mean 100.67, answer 101; 101 also reaches 3 but does not replace it.
            if (r != 0 && (r == f || r == f + 1 || r + 1 == f)) {
                sum += r;
                ++n;
                if (n > bestCount) {
                    bestCount = n;
                    answer = static_cast<std::uint32_t>(sum / n + 0.5);
                }
            }
        }
    }
    return answer;
}
