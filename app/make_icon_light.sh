#!/bin/sh
# Draws the 16 x 16 light icon of the built-in pack: a yellow bulb with a grey screw base on a
# transparent background. Run from anywhere; writes data/icon_light.png beside this folder.
# Only the pixel chunks are written: the engine's PNG decoder composites an image with a
# background chunk over that colour (dropping its alpha) and gamma-corrects one with a gamma chunk.
set -e
out="$(dirname "$0")/../data/icon_light.png"
/usr/bin/convert -size 16x16 xc:none \
  -fill '#FFE040' -stroke '#A08000' -strokewidth 1 -draw 'circle 7.5,6 7.5,1.5' \
  -fill '#B0B0B0' -stroke '#606060' -draw 'rectangle 5,11 10,14' \
  -stroke '#606060' -draw 'line 5,12.5 10,12.5' \
  -fill '#FFFFFF' -stroke none -draw 'circle 5.5,4.5 5.5,3.5' \
  -define png:color-type=6 -define png:exclude-chunks=bKGD,gAMA,cHRM,tIME,tEXt,zTXt,date \
  "PNG32:$out"
