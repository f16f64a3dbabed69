/* Resource identifiers shared by qiro_download.rc and the C++ code. Plain
   #defines because windres reads this file too. */
#ifndef QIRO_UI_RESOURCE_IDS_H
#define QIRO_UI_RESOURCE_IDS_H

#define IDI_QIRO_PROGRAM 1
#define IDB_DOWNLOAD_PICTURE 101
/* The same picture drawn at four times the size, for display scales above 100 %. */
#define IDB_DOWNLOAD_PICTURE_LARGE 102

#endif
