#pragma once
// The screen mask: a screen-sized kit mask layer that events fill and stamp with mask images,
// so that pictures drawn through it show only where it lets them. The history since the last
// fill lets the layer be rebuilt after the graphics device was reset.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Game_ScreenMask {
public:
    std::int32_t active = 0;                            // 1 while the kit's layer exists
    std::map<std::string, std::int32_t> maskImages;     // file name -> mask handle, -1 failed
    // A fill is {-9999, -1, value}; a stamp {x, y, mode} in screen pixels, its name beside it.
    std::vector<std::vector<std::int32_t>> history;
    std::vector<std::string> historyNames;
    std::int32_t recording = 1;

    // op -1 records a fill with value c (restarting the history), op 1 a stamp {a, b, c}.
    void record(int op, std::int32_t a, std::int32_t b, std::int32_t c, const std::string& name);
    // Deletes the loaded mask images; when the layer exists, fills it with 0 and records that.
    void clear();
    // Fills the whole layer: 0 lets everything through, 1 blocks everything. Creates the layer
    // on first use.
    void fill(std::int32_t value);
    // Stamps a mask image at (x, y) game pixels (centred on it when centre is 1); modes 0 and 1
    // only.
    void drawMaskImage(std::int32_t x, std::int32_t y, std::int32_t mode, std::int32_t centre,
                       const std::string& name);
    // Rebuilds the layer from the history after a graphics reset.
    void replay();

private:
    void createLayer();
    std::int32_t maskImage(const std::string& name);
};

Game_ScreenMask& liveScreenMask();
