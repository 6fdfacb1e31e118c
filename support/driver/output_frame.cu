// Copies of the gathered values into the frame and the hand-over of the frame.
#include "output_frame.h"

#include "check_cuda.h"
#include "device_arrays.h"
#include "stream_waits.h"

void hand_over_output_frame(const char* file, int line, const char* function, int t, int nT, int ngpu,
                            gpu_stream_tables streams, const int* ncoordsout_local, float* const* out_values,
                            float* staging_frame, int ncoordsout, FloatWriterContext* writer)
{
    // GPU by GPU in output-range order, so the frame follows x.
    int frame_offset = 0;
    for (int i = 0; i < ngpu; ++i) {
        if (ncoordsout_local[i] <= 0)
            continue;
        __check_cuda(cudaSetDevice(i), file, line, function);
        __check_cuda(cudaMemcpyAsync(staging_frame + frame_offset, out_values[i], bytes_of(ncoordsout_local[i]),
                                     cudaMemcpyDeviceToHost, streams[output_stream][i]),
                     file, line, function);
        frame_offset += ncoordsout_local[i];
    }
    wait_for_streams(file, line, function, ngpu, streams, {output_stream});
    fill_float_buffer(writer, staging_frame, static_cast<size_t>(ncoordsout), t == nT - 1 ? 1 : 0);
    wait_for_streams(file, line, function, ngpu, streams, {body_stream, output_stream});
}
