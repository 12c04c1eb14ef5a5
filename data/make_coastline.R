#!/usr/bin/env Rscript
# Converts Natural Earth's 1:110m coastlines, as Debian's r-cran-rnaturalearthdata
# ships them (an sp SpatialLinesDataFrame), into the plain multi-segment text
# csect-plot reads: a '>' line before each polyline, then "lon lat" per line.
#
# Run once, by hand (needs r-base-core, r-cran-sp, r-cran-rnaturalearthdata):
#   Rscript data/make_coastline.R > data/ne_110m_coastline.txt
# Four decimals of a degree (about 11 m) are far below what 1:110m resolves.

suppressMessages(library(sp))
coast <- rnaturalearthdata::coastline110
version <- as.character(packageVersion("rnaturalearthdata"))
cat("# Natural Earth 1:110m coastlines (public domain), from the R package\n")
cat(sprintf("# rnaturalearthdata %s (Debian r-cran-rnaturalearthdata); made by\n", version))
cat("# data/make_coastline.R. One polyline after each '>' line: lon lat, degrees.\n")
for (feature in coast@lines) {
  for (piece in feature@Lines) {
    xy <- piece@coords
    cat(">\n")
    cat(sprintf("%.4f %.4f\n", xy[, 1], xy[, 2]), sep = "")
  }
}
