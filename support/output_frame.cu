// Copies of the gathered values into the frame and the hand-over of the frame.
#include "output_frame.h"

#include <cstddef>

#include "cuda_call.h"

void hand_over_output_frame(int checked, int t, int nT, int ngpu, const int* ncoordsout_local,
                            float* const* out_values, const cudaStream_t* body_stream,
                            const cudaStream_t* output_stream, float* staging_frame, int ncoordsout,
                            FloatWriterContext* writer)
{
    // GPU by GPU in output-range order, so the frame follows x.
    int frame_offset = 0;
    for (int i = 0; i < ngpu; ++i) {
        if (ncoordsout_local[i] <= 0)
            continue;
        CUDA_CALL(checked, cudaSetDevice(i));
        CUDA_CALL(checked, cudaMemcpyAsync(staging_frame + frame_offset, out_values[i],
                                           static_cast<size_t>(ncoordsout_local[i]) * 4, cudaMemcpyDeviceToHost,
                                           output_stream[i]));
        frame_offset += ncoordsout_local[i];
    }
    for (int i = 0; i < ngpu; ++i) {
        CUDA_CALL(checked, cudaSetDevice(i));
        CUDA_CALL(checked, cudaStreamSynchronize(output_stream[i]));
    }
    fill_float_buffer(writer, staging_frame, static_cast<size_t>(ncoordsout), t == nT - 1 ? 1 : 0);
    for (int i = 0; i < ngpu; ++i) {
        CUDA_CALL(checked, cudaSetDevice(i));
        CUDA_CALL(checked, cudaStreamSynchronize(body_stream[i]));
        CUDA_CALL(checked, cudaStreamSynchronize(output_stream[i]));
    }
}
