// Checked heap requests and the row/plane table layout behind the host-array
// allocators.
#pragma once

#include <cstddef>

// Element count a*b of an array with the given extents (1 to 3 of them, listed
// for the message); exits with status 1 and a message on standard error when
// either factor is negative or the count reaches 2^31.
int count_host_array_elements(int a, int b, const int* extents, int extent_count);

// count elements of element_size bytes, room for at least one; exits with
// status 1 and a message on standard error when the heap refuses.
void* request_host_block(int count, size_t element_size, const int* extents, int extent_count);

// Row table over a fresh block of rows x columns elements of type T:
// row_table[i] = block + i*columns for i in [0, rows), row_table[0] = block always.
template <typename T>
T** allocate_host_rows(int rows, int columns)
{
    const int extents[2] = {rows, columns};
    const int count = count_host_array_elements(rows, columns, extents, 2);
    T** row_table = static_cast<T**>(request_host_block(rows, sizeof(T*), extents, 2));
    T* block = static_cast<T*>(request_host_block(count, sizeof(T), extents, 2));
    row_table[0] = block;
    for (int i = 1; i < rows; ++i)
        row_table[i] = row_table[i - 1] + columns;
    return row_table;
}

// Plane table over a row table over a fresh block of planes x rows x columns
// elements: plane_table[i] = row_table + i*rows, row_table[i*rows + j] =
// block + (i*rows + j)*columns; plane_table[0][0] = block always.
template <typename T>
T*** allocate_host_planes(int planes, int rows, int columns)
{
    const int extents[3] = {planes, rows, columns};
    const int row_count = count_host_array_elements(planes, rows, extents, 3);
    const int count = count_host_array_elements(row_count, columns, extents, 3);
    T*** plane_table = static_cast<T***>(request_host_block(planes, sizeof(T**), extents, 3));
    T** row_table = static_cast<T**>(request_host_block(row_count, sizeof(T*), extents, 3));
    T* block = static_cast<T*>(request_host_block(count, sizeof(T), extents, 3));
    plane_table[0] = row_table;
    row_table[0] = block;
    for (int i = 0; i < planes; ++i) {
        plane_table[i] = row_table + i * rows;
        if (rows == 0)
            continue;
        plane_table[i][0] = block + i * rows * columns;
        for (int j = 1; j < rows; ++j)
            plane_table[i][j] = plane_table[i][0] + j * columns;
    }
    return plane_table;
}
