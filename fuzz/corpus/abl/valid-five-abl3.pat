; ABL3 Meta tag: 5
; Tune: 0.500000 Cutoff: 0.054688 Resonance: 0.296875 Envmod: 0.375000 Decay: 0.742188 Accent: 0.695313 Waveform: 0.000000 Volume: 1.000000
0 0 0 0 0 0 
35 0 0 0 0 1 
0 0 0 0 1 1 
0 0 0 1 0 1 
0 0 0 0 0 1 
