[playlist]
numberofentries=1
File1=http://user:secret@host.example:8080/stream
Title1=Café Radio
Length1=-1
Version=2
