#pragma once
// The windowed backend's audio device (kit-internal; only src/kit/sdl includes SDL).

using KitMixFunction = void (*)(float* stereoOut, int frames);

// Opens the default device, pulling the mix through `mix`; false when no device opens.
bool kitSdlOpenAudio(KitMixFunction mix, int rate, int frames);
void kitSdlCloseAudio();
