; abl3 meta tag: 3
; tune: 0.5 cutoff: 0.6 reso: 0.2
36 0 0 0 0 1

5 0 0 1 1
-12 1 0 1 1 1
