// Summarises a genout.dat: frame count, and per receiver its peak pressure
// and the step at which it arrives.
// Usage: summarize_genout <genout.dat> <receivers per frame> [<steps per frame>]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Loads the whole file of raw floats into memory, then scans it once per receiver. Values lie
// frame by frame, with one value per receiver in each, so receiver r of frame f is at f *
// receivers + r. Bad arguments return 2 and a file that cannot be opened returns 1.
int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s <genout.dat> <receivers per frame> [<steps per frame>]\n", argv[0]);
        return 2;
    }
    const long receivers = strtol(argv[2], nullptr, 10);
    const long steps_per_frame = argc > 3 ? strtol(argv[3], nullptr, 10) : 1;
    if (receivers < 1 || steps_per_frame < 1) {
        fprintf(stderr, "summarize_genout: receivers and steps per frame must be positive\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (!file) {
        perror(argv[1]);
        return 1;
    }
    std::vector<float> values;
    float buffer[4096];
    size_t got;
    while ((got = fread(buffer, sizeof(float), 4096, file)) > 0)
        values.insert(values.end(), buffer, buffer + got);
    fclose(file);

    // Division rounds down, so an incomplete last frame is ignored: 10 values for 4 receivers give
    // 2 frames.
    const size_t frames = values.size() / receivers;
    printf("%s: %zu frames of %ld receivers (%zu bytes)\n", argv[1], frames, receivers, values.size() * 4);
    for (long r = 0; r < receivers; ++r) {
        float peak = 0.0f;
        size_t peak_frame = 0;
        for (size_t f = 0; f < frames; ++f) {
            const float v = std::fabs(values[f * receivers + r]);
            // The strict comparison keeps the earliest frame among equal peaks.
            if (v > peak) {
                peak = v;
                peak_frame = f;
            }
        }
        if (peak == 0.0f)
            printf("  receiver %2ld: silent\n", r);
        else
            printf("  receiver %2ld: peak |p| %.4e Pa at step %zu\n", r, static_cast<double>(peak),
                   peak_frame * steps_per_frame);
    }
    return 0;
}
