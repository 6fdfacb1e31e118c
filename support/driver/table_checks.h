// Content checks of the tables the kernels index with: coefficient-set
// indices and the y (z) of source and zero points.
#pragma once

// Returns 0 when every dcmap value lies in [0, ndmap); otherwise prints
// "Error: dcmap.dat value V at point (x, y) is outside [0, ndmap)" (3D: the
// point (x, y, z)) for the first bad value in memory order and returns 1.
// dcmap: the host block, [x][y] (3D [x][y][z]) with the last index fastest.
int check_dcmap_values_2d(const int* dcmap, int nX, int nY, int ndmap);
int check_dcmap_values_3d(const int* dcmap, int nX, int nY, int nZ, int ndmap);

// Returns 0 when every row of a point table has y in [0, nY) (and z in
// [0, nZ)); otherwise prints "Error: <file_name> row R has y = V outside
// [0, nY)" (or z) for the first bad row and returns 1. The x of a row is not
// checked: a point outside every region is never applied.
// rows: (x, y) pairs (3D (x, y, z) triples), row r at rows[2r] (3D rows[3r]).
int check_point_rows_2d(const char* file_name, const int* rows, int count, int nY);
int check_point_rows_3d(const char* file_name, const int* rows, int count, int nY, int nZ);
