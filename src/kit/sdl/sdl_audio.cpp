// The audio device of the windowed backend: SDL pulls the kit's float stereo mix at 44.1 kHz
// in 512-frame buffers and converts it for the hardware itself.

#include "kit/sdl/sdl_audio.h"

#include <SDL.h>

namespace {

SDL_AudioDeviceID device = 0;
KitMixFunction mixFunction = nullptr;

void pull(void*, Uint8* stream, int bytes) {
    mixFunction(reinterpret_cast<float*>(stream), bytes / static_cast<int>(2 * sizeof(float)));
}

}  // namespace

bool kitSdlOpenAudio(KitMixFunction mix, int rate, int frames) {
    if (device != 0) return true;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    mixFunction = mix;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(frames);
    want.callback = pull;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void kitSdlCloseAudio() {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
