ColorCurves 1.0
colorspace 0
npts1 3
point1 0 0 0
point1 1 128 150
point1 2 255 255
style1 spline
npts2 2
point2 0 0 0
point2 1 255 255
npts3 2
point3 0 0 10
point3 1 255 240
style3 linear
end
