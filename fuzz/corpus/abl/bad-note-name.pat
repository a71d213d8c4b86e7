; ABL2 Meta tag: 2
H-3 1 0 0
C-3 1 0 0
