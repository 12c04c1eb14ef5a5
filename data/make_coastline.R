#!/usr/bin/env Rscript
# Converts Natural Earth's coastlines, as Debian's r-cran-rnaturalearthdata
# ships them (sp SpatialLinesDataFrames), into the plain multi-segment text
# csect-plot reads: a '>' line before each polyline, then "lon lat" per line.
#
# Run once, by hand (needs r-base-core, r-cran-sp, r-cran-rnaturalearthdata):
#   Rscript data/make_coastline.R 110 > data/ne_110m_coastline.txt
#   Rscript data/make_coastline.R 50 > data/ne_50m_coastline.txt
# Four decimals of a degree (about 11 m) are far below what 1:110m resolves.
# The 1:50m lines are thinned (Douglas-Peucker, within 0.01 degree, about
# 1 km, a third of a pixel on a 30-degree regional map) to three decimals, so
# that the shipped file stays small; every polyline keeps its ends, so no
# island is lost.

suppressMessages(library(sp))
args <- commandArgs(trailingOnly = TRUE)
scale <- if (length(args) >= 1) args[1] else "110"
if (scale == "110") {
  coast <- rnaturalearthdata::coastline110
  tolerance <- 0
  decimals <- 4
} else if (scale == "50") {
  coast <- rnaturalearthdata::coastline50
  tolerance <- 0.02
  decimals <- 3
} else {
  stop("the scale is 110 or 50")
}

# The indices of the points kept: those further than `tol` degrees from the
# chord of the run they lie in, recursively (iterative, with a stack).
thin <- function(xy, tol) {
  n <- nrow(xy)
  if (tol <= 0 || n <= 2) return(seq_len(n))
  keep <- logical(n)
  keep[c(1, n)] <- TRUE
  stack <- list(c(1, n))
  while (length(stack) > 0) {
    run <- stack[[length(stack)]]
    stack[[length(stack)]] <- NULL
    a <- run[1]
    b <- run[2]
    if (b - a < 2) next
    inside <- (a + 1):(b - 1)
    dx <- xy[b, 1] - xy[a, 1]
    dy <- xy[b, 2] - xy[a, 2]
    len <- sqrt(dx * dx + dy * dy)
    d <- if (len > 0) {
      abs(dy * (xy[inside, 1] - xy[a, 1]) - dx * (xy[inside, 2] - xy[a, 2])) / len
    } else {
      sqrt((xy[inside, 1] - xy[a, 1])^2 + (xy[inside, 2] - xy[a, 2])^2)
    }
    far <- which.max(d)
    if (d[far] > tol) {
      m <- inside[far]
      keep[m] <- TRUE
      stack[[length(stack) + 1]] <- c(a, m)
      stack[[length(stack) + 1]] <- c(m, b)
    }
  }
  which(keep)
}

version <- as.character(packageVersion("rnaturalearthdata"))
cat(sprintf("# Natural Earth 1:%sm coastlines (public domain), from the R package\n", scale))
cat(sprintf("# rnaturalearthdata %s (Debian r-cran-rnaturalearthdata); made by\n", version))
cat(sprintf("# data/make_coastline.R %s. One polyline after each '>' line: lon lat, degrees.\n", scale))
if (tolerance > 0) {
  cat(sprintf("# Thinned to within %g degree of the original lines.\n", tolerance))
}
fmt <- sprintf("%%.%df %%.%df\n", decimals, decimals)
for (feature in coast@lines) {
  for (piece in feature@Lines) {
    xy <- piece@coords
    xy <- xy[thin(xy, tolerance), , drop = FALSE]
    cat(">\n")
    cat(sprintf(fmt, xy[, 1], xy[, 2]), sep = "")
  }
}
