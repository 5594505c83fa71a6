'''A stand-in for systemd's manager on a private bus, for the helper client's
tests: one socket unit whose unit-file state and activity the test sets with
SetRow, and the manager calls registration makes, which change them as
systemd would.
'''

import dbus

from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.systemd1'
MAIN_OBJ = '/org/freedesktop/systemd1'
MAIN_IFACE = 'org.freedesktop.systemd1.Manager'
UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.file_state = ''
    mock.calls = []
    mock.AddProperties(UNIT_IFACE, {'ActiveState': 'inactive'})


def no_such_unit():
    return dbus.exceptions.DBusException('Unit file not found.', name='org.freedesktop.systemd1.NoSuchUnit')


def set_active(mock, state):
    mock.props[UNIT_IFACE]['ActiveState'] = state


@dbus.service.method('org.freedesktop.systemd1.Test', in_signature='ss', out_signature='')
def SetRow(self, file_state, active_state):
    self.file_state = str(file_state)
    set_active(self, str(active_state))


@dbus.service.method('org.freedesktop.systemd1.Test', in_signature='', out_signature='s')
def Calls(self):
    return ' '.join(self.calls)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='s')
def GetUnitFileState(self, _name):
    if not self.file_state:
        raise no_such_unit()
    return self.file_state


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def GetUnit(self, _name):
    if not self.file_state:
        raise no_such_unit()
    return dbus.ObjectPath(MAIN_OBJ)


@dbus.service.method(MAIN_IFACE, in_signature='asbb', out_signature='a(sss)')
def LinkUnitFiles(self, _files, _runtime, _force):
    self.calls.append('link')
    if not self.file_state:
        self.file_state = 'linked'
    return dbus.Array([], signature='(sss)')


@dbus.service.method(MAIN_IFACE, in_signature='asbb', out_signature='ba(sss)')
def EnableUnitFiles(self, _files, _runtime, _force):
    self.calls.append('enable')
    if self.file_state == 'masked':
        raise dbus.exceptions.DBusException('Unit file is masked.', name='org.freedesktop.systemd1.UnitMasked')
    self.file_state = 'enabled'
    return (False, dbus.Array([], signature='(sss)'))


@dbus.service.method(MAIN_IFACE, in_signature='asb', out_signature='a(sss)')
def DisableUnitFiles(self, _files, _runtime):
    self.calls.append('disable')
    self.file_state = 'disabled'
    return dbus.Array([], signature='(sss)')


@dbus.service.method(MAIN_IFACE, in_signature='asb', out_signature='a(sss)')
def UnmaskUnitFiles(self, _files, _runtime):
    self.calls.append('unmask')
    if self.file_state == 'masked':
        self.file_state = 'enabled'
    return dbus.Array([], signature='(sss)')


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def Reload(self):
    self.calls.append('reload')


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def ResetFailedUnit(self, _name):
    self.calls.append('reset')


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StartUnit(self, name, _mode):
    self.calls.append('start:' + str(name))
    if self.file_state == 'masked':
        raise dbus.exceptions.DBusException('Unit is masked.', name='org.freedesktop.systemd1.UnitMasked')
    set_active(self, 'active')
    return dbus.ObjectPath(MAIN_OBJ + '/job/1')


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StopUnit(self, name, _mode):
    self.calls.append('stop:' + str(name))
    set_active(self, 'inactive')
    return dbus.ObjectPath(MAIN_OBJ + '/job/2')
