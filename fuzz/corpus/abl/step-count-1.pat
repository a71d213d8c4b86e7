; ABL3 Meta tag: 1
0 0 0 0 0 1 
