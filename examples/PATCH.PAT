; PATCH.PAT: title screen patches for the demo cartridge
; Each directive line below is replaced by a listing of the file it names.
;
; Skip the copy-protection check (three NOPs)
%patch $0812 $EA $EA $EA
;
; New title logo: the letters P A T C H, eight rows of eight pixels each
%patchfile $C000 LOGO.BIN
; Colour table for the logo rows
%patchfile $C400 COLOURS.BIN
; Start message, ended by a zero byte
%patchfile $C800 MESSAGE.BIN
; end of patches
