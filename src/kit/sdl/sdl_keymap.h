#pragma once
// SDL's scan codes (physical key positions) to the kit's scan codes.
int kitScanCodeFromSdl(int sdlScancode);
